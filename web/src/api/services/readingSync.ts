import { createClient } from "@connectrpc/connect";
import { ReadingSyncService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const readingSyncServiceClient = /*@__PURE__*/ createClient(ReadingSyncService, jsonTransport);
