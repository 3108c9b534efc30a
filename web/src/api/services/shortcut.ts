import { createClient } from "@connectrpc/connect";
import { ShortcutService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const shortcutServiceClient = /*@__PURE__*/ createClient(ShortcutService, jsonTransport);
