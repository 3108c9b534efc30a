// The feedback service's calls through the query cache, the attachment upload and the diagnostic log.
import { useQuery } from "@tanstack/react-query";
import { Feedback_Type, FeedbackReply_Author, type Feedback } from "@quorvale/proto";
import { feedbackServiceClient } from "../api/services/feedback";
import { attachmentEnv as env } from "../attachments";
import { readConsoleRing } from "../frame/boot/consoleRing";
import { inShell, invoke } from "../platform/bridge";
import { queryClient } from "../store";
import { clientMeta, composeClientLog, type FeedbackTypeName } from "./rules";

export const feedbackKeys = {
  all: ["feedbacks"] as const,
  list: (params: unknown) => ["feedbacks", "list", params] as const,
  detail: (name: string) => ["feedbacks", "detail", name] as const,
  unread: ["feedbacks", "unread"] as const,
};

const invalidateAll = () => queryClient.invalidateQueries({ queryKey: feedbackKeys.all });

export function useFeedbackUnread(enabled: boolean) {
  return useQuery({
    queryKey: feedbackKeys.unread,
    enabled,
    staleTime: 60_000,
    queryFn: async () => (await feedbackServiceClient.listFeedbacks({ pageSize: 1, filter: "", orderBy: "" })).unreadTotal,
  });
}

/** The user's own feedback; an administrator's list holds everyone's, so only their own are kept. */
export function useMyFeedback(user: string | undefined, admin: boolean, enabled: boolean) {
  const params = { pageSize: 80, filter: admin ? "" : "owner_only==true", orderBy: "update_time desc" };
  return useQuery({
    queryKey: feedbackKeys.list(params),
    enabled: enabled && !!user,
    staleTime: 30_000,
    queryFn: async () => (await feedbackServiceClient.listFeedbacks(params)).feedbacks.filter((f) => !admin || f.creator === user),
  });
}

export function useFeedbackList(filter: string, enabled = true) {
  const params = { pageSize: 100, filter, orderBy: "update_time desc" };
  return useQuery({ queryKey: feedbackKeys.list(params), enabled, staleTime: 30_000, queryFn: () => feedbackServiceClient.listFeedbacks(params) });
}

export function useFeedbackThread(name: string | null) {
  return useQuery({ queryKey: feedbackKeys.detail(name ?? ""), enabled: !!name, staleTime: 15_000, queryFn: () => feedbackServiceClient.getFeedback({ name: name! }) });
}

export async function markThreadRead(name: string): Promise<void> {
  await feedbackServiceClient.markFeedbackRead({ name });
  await invalidateAll();
}

export async function createFeedback(f: { type: FeedbackTypeName; content: string; attachmentNames: string[]; clientLog: string; clientMetaJson: string }): Promise<Feedback> {
  const made = await feedbackServiceClient.createFeedback({ feedback: { ...f, type: Feedback_Type[f.type], content: f.content.trim() } });
  await invalidateAll();
  await queryClient.invalidateQueries({ queryKey: ["notifications"] });
  return made;
}

export async function replyTo(parent: string, content: string, attachmentNames: string[], staff: boolean): Promise<void> {
  await feedbackServiceClient.createFeedbackReply({
    parent,
    reply: { content: content.trim(), attachmentNames, authorRole: staff ? FeedbackReply_Author.STAFF : FeedbackReply_Author.USER },
  });
  await invalidateAll();
}

export async function setFeedbackStatus(name: string, status: number): Promise<void> {
  await feedbackServiceClient.updateFeedback({ feedback: { name, status }, updateMask: { paths: ["status"] } });
  await invalidateAll();
}

export interface UploadedAttachment {
  name: string;
  filename: string;
  size: number;
}

export async function uploadAttachment(file: File): Promise<UploadedAttachment> {
  const form = new FormData();
  form.append("file", file, file.name);
  const res = await env.fetchWithAuth(`${env.apiBaseUrl()}/api/v1/feedback-attachments`, { method: "POST", body: form });
  if (!res.ok) throw new Error((await res.text().catch(() => "")) || `upload failed: ${res.status}`);
  const body = (await res.json()) as { name: string; filename: string };
  return { name: body.name, filename: body.filename, size: file.size };
}

/** The shell's recent log lines first when it has them, then the page's console, scrubbed. */
export async function collectClientLog(): Promise<string> {
  let appLines: string[] | null = null;
  if (inShell()) appLines = await invoke<string[]>("read_recent_app_log", { lines: 400 }).catch(() => null);
  return composeClientLog(appLines, readConsoleRing());
}

export function currentClientMeta(): string {
  let supportsHas = false;
  try {
    supportsHas = CSS.supports("selector(:has(a))");
  } catch {
    supportsHas = false;
  }
  return clientMeta({ platform: env.clientPlatform(), userAgent: navigator.userAgent, href: location.href, language: navigator.language, supportsHas });
}
