import type { ComponentProps } from "react";
import { mergeClassNames } from "./mergeClassNames";

export function Input({ className, ...props }: ComponentProps<"input">) {
  return <input className={mergeClassNames("form-control flex h-10", className)} {...props} />;
}
Input.displayName = "Input";
