// The memo views' toasts, through the frame's toaster.
import { toast } from "../frame/toast";

export function useToast() {
  return {
    success: (text: string) => void toast.success(text),
    error: (text: string) => void toast.error(text),
  };
}
