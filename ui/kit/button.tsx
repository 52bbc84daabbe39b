import { Slot } from "@radix-ui/react-slot";
import type { ComponentProps } from "react";
import { mergeClassNames } from "./mergeClassNames";

export type ButtonVariant = "default" | "destructive" | "outline" | "secondary" | "ghost" | "link";
export type ButtonSize = "default" | "sm" | "lg" | "icon";
export type ButtonTextSize = "default" | "compact";

// A 2 px focus ring with 2 px offset, half opacity without pointer events when disabled, 16 px icons.
const baseClasses =
  "inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap rounded-md font-medium ring-offset-background transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 disabled:pointer-events-none disabled:opacity-50 aria-invalid:border-destructive aria-invalid:ring-destructive [&_svg]:pointer-events-none [&_svg]:size-4 [&_svg]:shrink-0";

const variantClasses: Record<ButtonVariant, string> = {
  default: "bg-primary text-primary-foreground hover:bg-primary-hover active:bg-primary-active",
  destructive: "bg-destructive text-destructive-foreground hover:bg-destructive-hover",
  outline: "border border-input bg-background hover:bg-accent hover:text-accent-foreground",
  secondary: "bg-secondary text-secondary-foreground hover:bg-secondary/80",
  ghost: "hover:bg-accent hover:text-accent-foreground",
  link: "text-primary underline-offset-4 hover:underline",
};

const sizeClasses: Record<ButtonSize, string> = {
  default: "h-10 px-4 py-2",
  sm: "h-9 rounded-md px-3",
  lg: "h-11 rounded-md px-6",
  icon: "h-10 w-10",
};

const textSizeClasses: Record<ButtonTextSize, string> = {
  default: "text-sm",
  compact: "text-control",
};

export interface ButtonStyle {
  variant?: ButtonVariant | undefined;
  size?: ButtonSize | undefined;
  textSize?: ButtonTextSize | undefined;
  className?: string | undefined;
}

export function buttonVariants({
  variant = "default",
  size = "default",
  textSize = "default",
  className,
}: ButtonStyle = {}): string {
  return mergeClassNames(
    baseClasses,
    variantClasses[variant],
    sizeClasses[size],
    textSizeClasses[textSize],
    className,
  );
}

export type ButtonProps = ComponentProps<"button"> &
  ButtonStyle & {
    // Puts the button's classes and properties on its single child (a link, say) instead.
    asChild?: boolean | undefined;
  };

export function Button({ variant, size, textSize, className, asChild = false, ...props }: ButtonProps) {
  const Component = asChild ? Slot : "button";
  return <Component className={buttonVariants({ variant, size, textSize, className })} {...props} />;
}
Button.displayName = "Button";
