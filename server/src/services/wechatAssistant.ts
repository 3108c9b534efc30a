import type { ConnectRouter } from "@connectrpc/connect";
import { WechatAssistantService } from "@quorvale/proto";
import type { App } from "../app.js";

// The assistant itself lives at WeChat: this server only says whether the caller's WeChat account is
// bound and where the assistant's conversation opens (a deployment setting, empty when none).
export function registerWechatAssistantService(router: ConnectRouter, app: App): void {
  router.service(WechatAssistantService, {
    async getWechatAssistantStatus(_req, ctx) {
      const { user } = app.caller(ctx);
      const link = app.thirdParty.linkOf("wechat", user.id);
      return { bound: !!link, openUrl: app.opts.wechatAssistantUrl ?? "" };
    },
  });
}
