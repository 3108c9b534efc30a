import { createClient } from "@connectrpc/connect";
import { FeedbackService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const feedbackServiceClient = /*@__PURE__*/ createClient(FeedbackService, jsonTransport);
