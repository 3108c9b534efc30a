import { createClient } from "@connectrpc/connect";
import { AuthService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const authServiceClient = /*@__PURE__*/ createClient(AuthService, jsonTransport);
