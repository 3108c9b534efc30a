// The identity providers the server offers, for the sign-in page's buttons.
import { toJson } from "@bufbuild/protobuf";
import { IdentityProviderSchema } from "@quorvale/proto";
import { useQuery } from "@tanstack/react-query";
import { identityProviderServiceClient } from "../api/services/identityProvider";

export interface IdentityProviderJson {
  name: string;
  type?: string;
  title?: string;
  config?: { wechatConfig?: { webAppId?: string; [k: string]: unknown }; [k: string]: unknown };
}

export function useIdentityProviders(enabled: boolean) {
  return useQuery({
    queryKey: ["signIn", "identityProviders"],
    enabled,
    retry: 30,
    retryDelay: 2000,
    queryFn: async () => {
      const res = await identityProviderServiceClient.listIdentityProviders({});
      return res.identityProviders.map((p) => toJson(IdentityProviderSchema, p) as unknown as IdentityProviderJson);
    },
  });
}
