export { Button, buttonClass, type ButtonProps, type ButtonVariant, type ButtonSize } from "./Button";
export { Dialog, DialogContent, DialogHeader, DialogFooter, DialogTitle, DialogDescription } from "./Dialog";
export { Checkbox } from "./Checkbox";
export { TooltipProvider, TooltipContent, Tip } from "./Tooltip";
export {
  DropdownMenu,
  DropdownMenuTrigger,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
} from "./DropdownMenu";
export { Textarea } from "./Textarea";
export { AttachmentChip, type ChipAttachment } from "./AttachmentChip";
export { fileKind, type FileKind } from "./fileKind";
export { useNarrowScreen } from "./useNarrowScreen";
export { cn } from "./cn";
export { ColorSwatchPicker, type ColorSwatchPickerProps } from "./ColorSwatchPicker";
export { SenderAvatar, avatarTint, avatarLetter } from "./SenderAvatar";
export { Popover, PopoverTrigger, PopoverAnchor, PopoverContent } from "./Popover";
export { Switch } from "./Switch";
export { Tabs, TabsList, TabsTrigger } from "./Tabs";
export { PasswordInput } from "./PasswordInput";
