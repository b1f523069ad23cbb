import { Slot } from "@radix-ui/react-slot";
import type { ComponentProps } from "react";

import { cn } from "./cn";

export type ButtonVariant = "default" | "destructive" | "outline" | "secondary" | "ghost" | "link";
export type ButtonSize = "default" | "sm" | "lg" | "icon" | "icon-sm";

const variants: Record<ButtonVariant, string> = {
  default: "btn-depth bg-primary text-primary-foreground hover:bg-primary/90",
  destructive: "btn-depth bg-destructive text-destructive-foreground hover:bg-destructive/90",
  outline: "btn-depth-soft border border-input bg-background hover:bg-accent hover:text-accent-foreground",
  secondary: "btn-depth-soft bg-secondary text-secondary-foreground hover:bg-secondary/80",
  ghost: "hover:bg-accent hover:text-accent-foreground",
  link: "text-primary underline-offset-4 hover:underline",
};

const sizes: Record<ButtonSize, string> = {
  default: "h-9 px-4 py-2",
  sm: "h-8 px-3 text-xs",
  lg: "h-10 px-8",
  icon: "h-9 w-9",
  "icon-sm": "h-8 w-8",
};

export function buttonClass(variant: ButtonVariant = "default", size: ButtonSize = "default", extra?: string): string {
  return cn(
    "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium transition-colors",
    "focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50",
    "[&_svg]:size-4 [&_svg]:shrink-0",
    variants[variant],
    sizes[size],
    extra,
  );
}

export interface ButtonProps extends ComponentProps<"button"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  // Lends the look to the single child instead of rendering a button.
  asChild?: boolean;
}

export function Button({ variant, size, asChild = false, className, ...rest }: ButtonProps) {
  const Element = asChild ? Slot : "button";
  return <Element className={buttonClass(variant, size, className)} {...rest} />;
}
