import { createClient } from "@connectrpc/connect";
import { BoardService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const boardServiceClient = /*@__PURE__*/ createClient(BoardService, jsonTransport);
