import { createClient } from "@connectrpc/connect";
import { ActivityService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const activityServiceClient = /*@__PURE__*/ createClient(ActivityService, jsonTransport);
