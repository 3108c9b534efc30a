import { createClient } from "@connectrpc/connect";
import { TodoService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const todoServiceClient = /*@__PURE__*/ createClient(TodoService, jsonTransport);
