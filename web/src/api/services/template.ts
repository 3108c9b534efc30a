import { createClient } from "@connectrpc/connect";
import { TemplateService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const templateServiceClient = /*@__PURE__*/ createClient(TemplateService, jsonTransport);
