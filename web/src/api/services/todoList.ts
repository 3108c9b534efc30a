import { createClient } from "@connectrpc/connect";
import { TodoListService } from "@quorvale/proto";
import { jsonTransport } from "../transport";

export const todoListServiceClient = /*@__PURE__*/ createClient(TodoListService, jsonTransport);
