import { createClient } from "@connectrpc/connect";
import { AttachmentService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const attachmentServiceClient = /*@__PURE__*/ createClient(AttachmentService, jsonTransport);
