import { createClient } from "@connectrpc/connect";
import { WechatAssistantService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const wechatAssistantServiceClient = /*@__PURE__*/ createClient(WechatAssistantService, jsonTransport);
