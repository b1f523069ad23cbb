export { EmojiPicker, ReactionPicker, ReactionChips, type ReactionPickerProps } from "./EmojiPickers";
export { emoticonCheck, emoticons, groupReactions, pushRecent, readRecent, reactionEmoji, emojiGroups, type EmoticonEdit } from "./emoji";
