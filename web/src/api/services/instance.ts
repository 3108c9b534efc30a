import { createClient } from "@connectrpc/connect";
import { InstanceService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const instanceServiceClient = /*@__PURE__*/ createClient(InstanceService, jsonTransport);
