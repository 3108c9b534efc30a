// One client per service of the API, all on the JSON transport, shared by the whole page. Each lives in a
// module of its own, made without side effects, so a chunk carries only the services it calls and the page's
// first script does not decode the descriptors of every service.
export { instanceServiceClient } from "./services/instance";
export { authServiceClient } from "./services/auth";
export { userServiceClient } from "./services/user";
export { memoServiceClient } from "./services/memo";
export { linkClipServiceClient } from "./services/linkClip";
export { attachmentServiceClient } from "./services/attachment";
export { shortcutServiceClient } from "./services/shortcut";
export { templateServiceClient } from "./services/template";
export { activityServiceClient } from "./services/activity";
export { feedbackServiceClient } from "./services/feedback";
export { readingSyncServiceClient } from "./services/readingSync";
export { todoServiceClient } from "./services/todo";
export { todoListServiceClient } from "./services/todoList";
export { boardServiceClient } from "./services/board";
export { wechatAssistantServiceClient } from "./services/wechatAssistant";
export { identityProviderServiceClient } from "./services/identityProvider";
