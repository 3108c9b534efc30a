// The local storage of a signed-in user as the page leaves it: tokens and the start-up snapshots.
export const SIGNED_IN = {
  memos_access_token: "bench-token",
  memos_token_expires_at: "2099-01-01T00:00:00.000Z",
  "quorvale.startup.auth.v1": JSON.stringify({
    user: { name: "users/1", role: "USER", username: "bench", displayName: "Bench", state: "NORMAL", createTime: "2024-01-01T00:00:00Z" },
    general: { locale: "zh-Hans", theme: "default", fontSize: "16", memoFold: "auto", reviewDailyGoal: 5, reviewReminderTime: "09:00" },
    webhooks: null,
    shortcuts: [{ name: "users/1/shortcuts/1", title: "Work", filter: 'tag in ["work"]' }],
  }),
  "quorvale.startup.instance.v1": JSON.stringify({
    profile: { version: "0.1.0", initialized: true },
    settings: [
      { name: "instance/settings/GENERAL", generalSetting: { customProfile: { title: "Quorvale" } } },
      { name: "instance/settings/MEMO_RELATED", memoRelatedSetting: { contentLengthLimit: 8192, reactions: ["👍"] } },
    ],
  }),
};
