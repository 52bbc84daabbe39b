export { Button, buttonVariants } from "./button";
export type { ButtonProps, ButtonSize, ButtonStyle, ButtonTextSize, ButtonVariant } from "./button";
export {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogOverlay,
  DialogPortal,
  DialogTitle,
  DialogTrigger,
  dialogFocusRing,
} from "./dialog";
export { DOWNLOAD_URL_LIFETIME_MS, downloadText } from "./download";
export { Input } from "./input";
export { mergeClassNames } from "./mergeClassNames";
export type { ClassValue } from "./mergeClassNames";
export { nextTask } from "./nextTask";
export { darkPalette } from "./palette";
export { Select } from "./select";
export { Slider, formatPercent, sliderClassName } from "./slider";
export type { SliderProps } from "./slider";
export { Toaster, toast } from "./toast";
export type { InformationToastOptions } from "./toast";
