// Every namespace file of one language, merged into the single resource object of that language.
import { mergeNamespaces } from "../merge";

const files = import.meta.glob<Record<string, unknown>>("../locales/en/*.json", { eager: true, import: "default" });

export default mergeNamespaces(files);
