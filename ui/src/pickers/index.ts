export { DatePicker, TimePicker, SchedulePicker, FollowUpPicker, dateLabel, type SchedulePickerProps } from "./Pickers";
export { parseTyped, timeEntries, currentEntry, customStart, followUpOptions } from "./time";
