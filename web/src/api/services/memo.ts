import { createClient } from "@connectrpc/connect";
import { MemoService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const memoServiceClient = /*@__PURE__*/ createClient(MemoService, jsonTransport);
