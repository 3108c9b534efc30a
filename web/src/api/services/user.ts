import { createClient } from "@connectrpc/connect";
import { UserService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const userServiceClient = /*@__PURE__*/ createClient(UserService, jsonTransport);
