import { createClient } from "@connectrpc/connect";
import { LinkClipService } from "@quorvale/proto";
import { streamingJsonTransport } from "../transport";

// Its capture stream waits on the server's page reading: the streaming transport.
export const linkClipServiceClient = /*@__PURE__*/ createClient(LinkClipService, streamingJsonTransport);
