export { classNames } from "./classNames";
export { trapFocus, useTrapFocus, focusableIn, modalOpen, userActivity, isTextEntry } from "./focus";
export { Button, IconButton, type ButtonProps, type ButtonVariant, type IconButtonProps } from "./Button";
export { Spinner } from "./Spinner";
export { Dialog, ConfirmDialog, FormDialog, type DialogProps, type ConfirmDialogProps, type FormDialogProps } from "./Dialog";
export { Field, useFieldId, type FieldProps } from "./Field";
export { TextInput, TextArea, Select, PasswordInput, SegmentedControl, CheckboxField } from "./inputs";
export {
  EmptyState,
  LoadingState,
  ErrorState,
  ErrorPanel,
  StatusBadge,
  StatusIcon,
  LevelIcon,
  type StatusLevel,
} from "./states";
export { ColorMark, AppIcon, PageFrame, CopyButton } from "./misc";
export { ContextMenu, MenuButton, useContextMenu, type MenuEntry, type MenuPosition } from "./ContextMenu";
export { useSubmitAction, type SubmitAction } from "./submitAction";
export { isMac, matchesKey, matchShortcut, shortcutLabel, type KeySpec, type ShortcutId } from "./shortcuts";
export { UserText } from "./UserText";
export { collectSoon } from "./collectSoon";
