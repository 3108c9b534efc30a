import { createClient } from "@connectrpc/connect";
import { IdentityProviderService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const identityProviderServiceClient = /*@__PURE__*/ createClient(IdentityProviderService, jsonTransport);
