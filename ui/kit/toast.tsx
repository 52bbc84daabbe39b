import { Toaster as SonnerToaster, toast as sonnerToast } from "sonner";
import { afterPaint } from "./afterPaint";

// The toast service. Its stylesheet comes with the CSS bundle (see the build configuration): the
// page's policy would block the <style> element the library adds on its own.

// Mounted once, by the application root.
export function Toaster() {
  return <SonnerToaster theme="dark" richColors />;
}

export interface InformationToastOptions {
  id?: string;
  // Display time in milliseconds.
  duration?: number;
  action?: { label: string; onClick: () => void };
}

// Texts reach these already through translate or describeError.
export const toast = {
  success(text: string): void {
    afterPaint(() => sonnerToast.success(text));
  },
  error(text: string): void {
    afterPaint(() => sonnerToast.error(text));
  },
  information(text: string, options: InformationToastOptions = {}): void {
    afterPaint(() => sonnerToast.info(text, options));
  },
};
