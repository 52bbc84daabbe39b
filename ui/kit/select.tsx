import { ChevronDown } from "lucide-react";
import type { ComponentProps } from "react";
import { mergeClassNames } from "./mergeClassNames";

// A native select with the kit's look and a chevron over its right end.
export function Select({ className, children, ...props }: ComponentProps<"select">) {
  return (
    <span className="relative mt-1.5 block">
      <select
        className={mergeClassNames("form-control h-9 w-full appearance-none pr-9 text-control", className)}
        {...props}
      >
        {children}
      </select>
      <ChevronDown
        className="pointer-events-none absolute right-3 top-2.5 size-4 text-muted-foreground"
        aria-hidden="true"
      />
    </span>
  );
}
