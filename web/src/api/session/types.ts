// The shapes the frame reads of the session: protocol-buffer JSON of the user service's messages.

export interface User {
  name: string;
  username?: string;
  displayName?: string;
  avatarUrl?: string;
  role?: string;
  state?: string;
  email?: string;
  description?: string;
}

export interface UserGeneralSetting {
  locale?: string;
  theme?: string;
  appearanceMode?: string;
  memoVisibility?: string;
  fontFamily?: string;
  fontSize?: string;
  lineHeight?: string;
  paragraphSpacing?: string;
  lineWidth?: string;
  firstLineIndent?: boolean;
  memoFold?: string;
  navigationOrder?: string[];
  navigationHidden?: string[];
  [field: string]: unknown;
}

export interface Shortcut {
  name: string;
  title?: string;
  filter?: string;
}

export interface InstanceProfile {
  version?: string;
  mode?: string;
  initialized?: boolean;
  [field: string]: unknown;
}

export interface InstanceSetting {
  name: string;
  generalSetting?: {
    additionalStyle?: string;
    additionalScript?: string;
    customProfile?: { title?: string; logoUrl?: string; description?: string };
    weekStartDayOffset?: number;
    [field: string]: unknown;
  };
  memoRelatedSetting?: { contentLengthLimit?: number; reactions?: string[]; [field: string]: unknown };
  storageSetting?: Record<string, unknown>;
  [field: string]: unknown;
}

export interface UserWebhooksSetting {
  webhooks?: { name?: string; url?: string; displayName?: string; createTime?: string; updateTime?: string }[];
}

/** A user's statistics (the parts the page reads; timestamps are asked to be left out). */
export interface UserStats {
  name?: string;
  tagCount?: Record<string, number>;
  memoDisplayDayCounts?: Record<string, number>;
  totalMemoCount?: number;
}

/** A message of the user's inbox. */
export interface UserNotification {
  name: string;
  sender?: string;
  status?: string;
  createTime?: string;
  type?: string;
}
