// The five built-in thinking models, in the order every picker lists them, and their skeletons.

export type SlotKind = "para" | "todo" | "quote";
export type TemplateLocale = "zh-Hans" | "zh-Hant" | "en";

export interface BuiltinTemplate {
  id: string;
  nameKey: string;
  descKey: string;
  kinds: SlotKind[];
  headings: Partial<Record<TemplateLocale, string[]>> & { en: string[] };
  dateLine: boolean;
  aiSpec: string;
}

const builtin = (id: string, kinds: SlotKind[], headings: BuiltinTemplate["headings"], aiSpec: string, dateLine = false): BuiltinTemplate => ({
  id,
  nameKey: `template.builtin.${id}.name`,
  descKey: `template.builtin.${id}.desc`,
  kinds,
  headings,
  dateLine,
  aiSpec,
});

export const BUILTIN_TEMPLATES: readonly BuiltinTemplate[] = [
  builtin(
    "aar",
    ["para", "para", "para", "todo"],
    {
      en: ["Planned outcome", "Actual outcome", "Where the gap came from", "One thing to change next"],
      "zh-Hans": ["预期结果", "实际结果", "差距从哪来", "下次只改一件什么"],
      "zh-Hant": ["預期結果", "實際結果", "差距從哪來", "下次只改一件什麼"],
    },
    "这是一次复盘：分别摘出原料里的预期与实际；差距原因只写原料明确提到的因素；最后只给一条下次要改的动作。不要把「应该加强沟通」这类通用建议当成原料里的事实。",
  ),
  builtin(
    "ten-ten-ten",
    ["para", "para", "para", "para", "para"],
    {
      en: ["What am I deciding", "In 10 minutes", "In 10 months", "In 10 years", "Decision"],
      "zh-Hans": ["我在决定什么", "10 分钟后", "10 个月后", "10 年后", "结论"],
      "zh-Hant": ["我在決定什麼", "10 分鐘後", "10 個月後", "10 年後", "結論"],
    },
    "原料是一个待做的决定：先一句话写清在决定什么；再从 10 分钟后、10 个月后、10 年后三个时间尺度分别推演影响，只基于原料给出的信息；最后给出一个明确结论。",
  ),
  builtin(
    "wbs",
    ["para", "todo", "todo", "para"],
    {
      en: ["Goal in one line", "Break into deliverables", "This week only", "What could kill it"],
      "zh-Hans": ["目标（一句话）", "拆成能交付的块", "本周只做什么", "什么会让它黄"],
      "zh-Hant": ["目標（一句話）", "拆成能交付的塊", "本週只做什麼", "什麼會讓它黃"],
    },
    "原料是一个目标或计划：先用一句话写清目标；再拆成能独立交付的块，每块一行；挑出本周真正要做的；最后写出最可能让计划失败的风险。拆分只能使用原料里出现的工作项，不要凭空补步骤。",
  ),
  builtin(
    "meeting",
    ["para", "para", "para", "todo"],
    {
      en: ["Agenda", "Decisions", "Open disagreement", "Actions (who / by when)"],
      "zh-Hans": ["议题", "结论", "分歧", "待办（谁 / 什么时候）"],
      "zh-Hant": ["議題", "結論", "分歧", "待辦（誰 / 什麼時候）"],
    },
    "原料是一段会议记录：先列议题；再列已经达成的结论；分歧只写明确存在的不同意见，没有就留空；待办每人一行，能读到负责人和时间就一起写，没交代就留空。不要替会议补结论或补待办。",
    true,
  ),
  builtin(
    "reading",
    ["quote", "para", "todo"],
    {
      en: ["The passage", "My take", "Where I can use it"],
      "zh-Hans": ["原句", "我的想法", "能用在哪一件事上"],
      "zh-Hant": ["原句", "我的想法", "能用在哪一件事上"],
    },
    "原料是一段摘录或读书笔记：先保留最有价值的原句，逐句引用；再写用户自己的想法；最后指出能用在具体哪件事上，一行一件。不要把原文之外的书摘或观点补进来。",
  ),
];

export const BUILTIN_PREFIX = "builtin:";

export function findBuiltin(id: string): BuiltinTemplate | undefined {
  return BUILTIN_TEMPLATES.find((b) => b.id === id);
}

/** The line a slot of this kind starts with; none for paragraphs. */
export const SLOT_PREFIX: Record<SlotKind, string> = { para: "", todo: "- [ ] ", quote: "> " };

/** Templates speak the UI language; anything but traditional Chinese and English is simplified Chinese. */
export function templateLocale(language: string): TemplateLocale {
  return language === "zh-Hant" || language === "en" ? language : "zh-Hans";
}

export function builtinSkeleton(b: BuiltinTemplate, locale: TemplateLocale): string {
  const headings = b.headings[locale] ?? b.headings.en;
  const lines: string[] = b.dateLine ? ["{{date}}", ""] : [];
  headings.forEach((heading, i) => {
    lines.push(`### ${heading}`, "");
    const prefix = SLOT_PREFIX[b.kinds[i] ?? "para"];
    if (prefix) lines.push(prefix, "");
  });
  return lines.join("\n").replace(/\n+$/, "");
}
