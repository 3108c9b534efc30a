// One client per service of the API, all on the JSON transport, shared by the whole page.
import { createClient } from "@connectrpc/connect";
import {
  ActivityService,
  AttachmentService,
  AuthService,
  BoardService,
  FeedbackService,
  IdentityProviderService,
  InstanceService,
  LinkClipService,
  MemoService,
  ReadingSyncService,
  ShortcutService,
  TemplateService,
  TodoListService,
  TodoService,
  UserService,
  WechatAssistantService,
} from "@quorvale/proto";
import { jsonTransport, streamingJsonTransport } from "./transport";

export const instanceServiceClient = createClient(InstanceService, jsonTransport);
export const authServiceClient = createClient(AuthService, jsonTransport);
export const userServiceClient = createClient(UserService, jsonTransport);
export const memoServiceClient = createClient(MemoService, jsonTransport);
// Its capture stream waits on the server's page reading: the streaming transport.
export const linkClipServiceClient = createClient(LinkClipService, streamingJsonTransport);
export const attachmentServiceClient = createClient(AttachmentService, jsonTransport);
export const shortcutServiceClient = createClient(ShortcutService, jsonTransport);
export const templateServiceClient = createClient(TemplateService, jsonTransport);
export const activityServiceClient = createClient(ActivityService, jsonTransport);
export const feedbackServiceClient = createClient(FeedbackService, jsonTransport);
export const readingSyncServiceClient = createClient(ReadingSyncService, jsonTransport);
export const todoServiceClient = createClient(TodoService, jsonTransport);
export const todoListServiceClient = createClient(TodoListService, jsonTransport);
export const boardServiceClient = createClient(BoardService, jsonTransport);
export const wechatAssistantServiceClient = createClient(WechatAssistantService, jsonTransport);
export const identityProviderServiceClient = createClient(IdentityProviderService, jsonTransport);
