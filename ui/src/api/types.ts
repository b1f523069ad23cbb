// The command client's view of the core: one method per command. Records whose
// fields the views do not read yet stay open JSON objects.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue | undefined };

export type AiText = JsonObject;
export type CalendarItem = JsonObject;
export type SpellResult = JsonObject;
// Records the main window reads; tests/unit/host/record_keys_test.cpp holds their keys against the C++ declarations.
export type AccountKind = "gmail" | "imap";
export interface AccountView {
  id: string;
  kind: AccountKind;
  microsoft: boolean;
  email: string;
  name: string;
  unified: boolean;
  color: string;
}
export interface ThreadRow {
  id: string;
  thread_id: string;
  from_addr: string;
  to_addr: string;
  subject: string;
  snippet: string;
  date: string;
  internal_date: number;
  is_unread: boolean;
  is_starred: boolean;
  has_attachments: boolean;
  thread_count: number;
  summary: string | null;
  category: string | null;
  labels: string;
  mine_last?: string;
  mine_at?: number;
}
export interface UnifiedThreadRow extends ThreadRow {
  account_id?: string;
}
export interface CountsView {
  inbox_unread: number;
  scheduled: number;
  folders: Record<string, number>;
}
export interface MessageRef {
  id: string;
  thread_id: string;
  from: string;
  subject: string;
}
export interface SyncResult {
  changed: number;
  new_mail: MessageRef[];
  full: boolean;
}
export interface Snippet {
  name: string;
  body: string;
}
export interface SettingsView {
  google_client_id: string;
  has_google_secret: boolean;
  builtin_google: boolean;
  ms_client_id: string;
  builtin_ms: boolean;
  has_anthropic_key: boolean;
  has_openai_key: boolean;
  has_gemini_key: boolean;
  has_custom_key: boolean;
  custom_base_url: string;
  ai_provider: string;
  model: string;
  user_name: string;
  signature: string;
  summary_lang: string;
  account_email: string;
  templates: Snippet[];
  signatures: Snippet[];
  style_guide: string;
  auto_categorize: boolean;
  signature_html: string;
  sig_default: string;
}
export interface UpdateInfo {
  current: string;
  available: string | null;
  notes: string;
  source_dir: string;
  source_found: boolean;
}
export interface Label {
  id: string;
  name: string;
  color?: string | null;
}
export interface Project {
  id: number;
  name: string;
  description: string;
  threads: number;
}
export interface ContactRow {
  name: string;
  email: string;
  score: number;
}
export interface ScheduledItem {
  id: number;
  kind: string;
  run_at: number;
  payload: string;
  label: string;
}
export interface Attachment {
  attachment_id: string;
  filename: string;
  mime_type: string;
  size: number;
  content_id?: string | null;
}
export interface MessageView {
  id: string;
  thread_id: string;
  from_addr: string;
  reply_to: string;
  to_addr: string;
  cc: string;
  subject: string;
  date: string;
  snippet: string;
  body_text: string;
  body_html: string;
  internal_date: number;
  is_unread: boolean;
  labels: string;
  message_id_header: string;
  references: string;
  summary: string | null;
  attachments: Attachment[];
  category: string | null;
  reaction: string;
  in_reply_to: string;
  bulk: string;
}
export interface UnsubMethod {
  web: string | null;
  mailto: string | null;
  one_click: boolean;
}
export interface InviteView {
  message_id: string;
  uid: string;
  method: string;
  summary: string;
  location: string;
  organizer: string;
  start_ms: number;
  end_ms: number;
  all_day: boolean;
  status: string;
  gcal_id: string;
  imported: boolean;
  error: string;
  internal_date: number;
  reminded: boolean;
  description: string;
  attendees: string[];
  recurring: boolean;
  calendar_email: string;
  error_kind: string;
}
export interface SearchPage {
  items: ThreadRow[];
  next_page: string | null;
}
export interface MailHit {
  n: number;
  account_id: string;
  account_email: string;
  thread_id: string;
  subject: string;
  from: string;
  date_ms: number;
}
export interface AskAnswer {
  answer: string;
  sources: MailHit[];
  searched: number;
}
export interface AskTurn {
  q: string;
  a: string;
}
export interface CodeItem {
  message_id: string;
  thread_id: string;
  from: string;
  subject: string;
  code: string | null;
  link: string | null;
  at: number;
}
export interface ProjectSuggestion {
  name: string;
  description: string;
}
export interface CalendarAttendee {
  email: string;
  name: string;
  response: string;
  me: boolean;
  organizer: boolean;
}
export interface CalendarEvent {
  id: string;
  title: string;
  start: number;
  end: number;
  all_day: boolean;
  start_date: string;
  end_date: string;
  location: string;
  description: string;
  meet: string | null;
  link: string;
  color: string;
  attendees: CalendarAttendee[];
  organizer_self: boolean;
  organizer: string;
  my_response: string;
  recurring: boolean;
  category: string;
}
export interface NewEvent {
  title: string;
  description?: string;
  location?: string;
  all_day?: boolean;
  start: string;
  end: string;
  time_zone?: string;
  attendees?: string[];
  meet?: boolean;
  color?: string | null;
  category?: string | null;
}
export interface InlineImage {
  token: string;
  name: string;
  data_url: string;
  width: number;
}
export interface SendInput {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  thread_id: string | null;
  reply_to_message_id: string | null;
  attachments: string[];
  forward_from: string | null;
  forward_head: string | null;
  quote_html: string | null;
  quote_text: string | null;
  quote_head: string | null;
  quote_from: string | null;
  draft_id: string | null;
  signature_html: string;
  inline_images: InlineImage[];
  body_html?: string;
  followup_days?: number;
}
// The settings, onboarding, digest and add-mailbox records.
export interface SettingsInput {
  google_client_id: string;
  ms_client_id?: string;
  google_client_secret: string | null;
  anthropic_key: string | null;
  openai_key?: string | null;
  gemini_key?: string | null;
  custom_key?: string | null;
  custom_base_url: string;
  ai_provider: string;
  model: string;
  user_name: string;
  signature: string;
  summary_lang: string;
  templates?: Snippet[];
  signatures?: Snippet[];
  style_guide?: string;
  sig_default?: string;
  auto_categorize: boolean;
  signature_html?: string;
}
export interface AccountStorage {
  email: string;
  name: string;
  bytes: number;
  messages: number;
}
export interface StorageInfo {
  app_bytes: number;
  data_bytes: number;
  accounts: AccountStorage[];
  secrets: string;
}
export interface UsageRow {
  key: string;
  calls: number;
  input_tokens: number;
  output_tokens: number;
  cost_usd: number | null;
  errors: number;
}
export interface UsageReport {
  total: UsageRow;
  by_feature: UsageRow[];
  by_day: UsageRow[];
  by_model: UsageRow[];
}
export interface CliAuthStatus {
  logged_in: boolean;
  method: string;
  email: string | null;
  expires_at: number | null;
}
export interface Rule {
  id: string;
  field: string;
  value: string;
  action: string;
  target: string;
}
export interface ImapInput {
  email: string;
  name: string;
  imap_host: string;
  imap_port: number;
  smtp_host: string;
  smtp_port: number;
  username: string;
  password: string;
}
export interface ImapGuess {
  imap_host: string;
  imap_port: number;
  smtp_host: string;
  smtp_port: number;
  known: boolean;
}
export interface AmountRow {
  thread_id: string;
  subject: string;
  text: string;
  amount: string;
}
export interface DigestView {
  summary: string;
  answered: AmountRow[];
  open: AmountRow[];
  dev_tasks: AmountRow[];
  billing: AmountRow[];
  other: string;
  threads: number;
}
export interface CalendarStatus {
  state: string;
  email: string;
  message: string;
}

export interface SummarizeOptions {
  force?: boolean;
  cachedOnly?: boolean;
}

export type QuickLookTarget =
  | { path: string }
  | { messageId: string; attachmentId: string; filename: string };

export interface Api {
  accountSigDefault(id: string): Promise<string>;
  accountsUnread(): Promise<Record<string, number>>;
  addGmailAccount(): Promise<string>;
  addImapAccount(input: ImapInput): Promise<string>;
  addInviteToCalendar(messageId: string): Promise<InviteView>;
  addMicrosoftAccount(email: string): Promise<string>;
  aiModels(provider: string, baseUrl?: string | null): Promise<string[]>;
  aiUsage(days: number): Promise<UsageReport>;
  archiveSender(email: string, threadId?: string | null): Promise<number>;
  askMail(question: string, history: AskTurn[], dateExample?: string | null): Promise<AskAnswer>;
  assignProjects(limit?: number | null): Promise<number>;
  attachmentData(messageId: string, attachmentId: string): Promise<string>;
  attachmentsToFiles(messageId: string): Promise<string[]>;
  blockSender(email: string, existing: boolean, threadId?: string | null): Promise<number>;
  blockedSenders(): Promise<string[]>;
  calDelete(id: string, notify: boolean): Promise<null>;
  calEvents(from: number, to: number, refresh: boolean): Promise<CalendarEvent[]>;
  calRsvp(id: string, response: string): Promise<CalendarEvent>;
  calSave(id: string | null | undefined, input: NewEvent): Promise<CalendarEvent>;
  calSetColor(id: string, color: string, category: string): Promise<CalendarEvent>;
  calendarLogin(account?: string | null): Promise<string>;
  calendarStatus(account?: string | null): Promise<CalendarStatus>;
  cancelDelayed(id: number): Promise<boolean>;
  cancelScheduled(id: number): Promise<null>;
  categorizeInbox(account?: string | null): Promise<number>;
  checkGrammar(text: string): Promise<string>;
  checkUpdate(force?: boolean | null): Promise<UpdateInfo>;
  claudeAuthStatus(): Promise<CliAuthStatus>;
  claudeCodeStatus(): Promise<boolean>;
  claudeLogin(): Promise<null>;
  claudeSetupToken(): Promise<null>;
  claudeTokenClear(): Promise<null>;
  claudeTokenSet(token: string): Promise<null>;
  claudeTokenStatus(): Promise<number | null>;
  clearCache(): Promise<null>;
  codexAuthStatus(): Promise<CliAuthStatus>;
  codexLogin(): Promise<null>;
  codexStatus(): Promise<boolean>;
  composeDraft(instruction: string, to: string, current?: string | null): Promise<AiText>;
  counts(): Promise<CountsView>;
  countsUnified(): Promise<CountsView>;
  createCalendarEvent(input: NewEvent): Promise<string>;
  createLabel(name: string): Promise<Label>;
  dailyDigest(days?: number | null): Promise<DigestView>;
  dataDir(): Promise<string>;
  deleteAllData(): Promise<null>;
  deleteDraft(draftId: string): Promise<null>;
  deleteLabel(id: string): Promise<null>;
  discardDraft(messageId: string): Promise<null>;
  discardThreadDrafts(threadId: string): Promise<string>;
  draftId(messageId: string): Promise<string | null>;
  draftReply(threadId: string, tone: string, instruction: string, current?: string | null): Promise<string>;
  fileSizes(paths: string[]): Promise<number[]>;
  fillFolder(folder: string, before?: number | null, account?: string | null): Promise<number>;
  getAutostart(): Promise<boolean>;
  getPrefs(): Promise<JsonValue>;
  getSettings(): Promise<SettingsView>;
  guessImap(email: string): Promise<ImapGuess>;
  importGmailSignature(): Promise<string>;
  inlineSignatureImages(html: string): Promise<string>;
  installClaudeCode(): Promise<null>;
  installCodex(): Promise<null>;
  inviteFor(messageId: string): Promise<InviteView | null>;
  labelColor(id: string, color: string): Promise<null>;
  labels(): Promise<Label[]>;
  learnStyle(): Promise<string>;
  listAccounts(): Promise<{ active: string; accounts: AccountView[] }>;
  listContacts(): Promise<ContactRow[]>;
  listMessages(folder: string, search: string, before?: number | null): Promise<ThreadRow[]>;
  listProjects(): Promise<Project[]>;
  listScheduled(): Promise<ScheduledItem[]>;
  listUnified(folder: string, search: string, before?: number | null): Promise<UnifiedThreadRow[]>;
  localFileData(path: string): Promise<string>;
  logClient(level: string, msg: string): Promise<null>;
  logExport(): Promise<string>;
  login(calendar?: boolean | null): Promise<string>;
  loginCodes(): Promise<CodeItem[]>;
  logout(): Promise<null>;
  mailtoDefault(): Promise<boolean | null>;
  messageLocal(id: string): Promise<MessageView | null>;
  notifyText(title: string, body: string): Promise<null>;
  openAttachment(messageId: string, attachmentId: string, filename: string): Promise<null>;
  openLink(url: string): Promise<null>;
  openLocalFile(path: string): Promise<null>;
  openNotificationSettings(): Promise<null>;
  openThread(threadId: string, markRead?: boolean | null): Promise<MessageView[]>;
  openUpdateLog(): Promise<null>;
  openWindow(kind: string, id: string, title: string): Promise<null>;
  quickLook(target: QuickLookTarget): Promise<null>;
  reminderDismiss(id: string): Promise<null>;
  reminderOpenCalendar(start: number): Promise<null>;
  reminderSnooze(id: string, minutes: number): Promise<null>;
  remindersList(): Promise<CalendarItem[]>;
  removeAccount(id: string): Promise<null>;
  renameLabel(id: string, name: string): Promise<null>;
  reorderAccounts(ids: string[]): Promise<null>;
  respondInvite(messageId: string, response: string): Promise<InviteView>;
  rewritePart(part: string, action: string, instruction: string, full: string): Promise<string>;
  rulesApply(all?: boolean | null, account?: string | null): Promise<number>;
  rulesGet(): Promise<Rule[]>;
  rulesSave(list: Rule[]): Promise<Rule[]>;
  runUpdate(): Promise<null>;
  saveAttachment(messageId: string, attachmentId: string, path: string): Promise<null>;
  saveDraft(input: SendInput): Promise<string>;
  savePastedFile(name: string, dataB64: string): Promise<string>;
  savePrefs(prefs: unknown): Promise<null>;
  saveProjects(projects: Project[], reassign: boolean): Promise<Project[]>;
  saveSettings(input: SettingsInput): Promise<null>;
  scheduleSend(input: SendInput, runAt: number): Promise<null>;
  searchExcerpts(threads: string[], terms: string[]): Promise<Record<string, string>>;
  searchRemote(query: string, page?: string | null): Promise<SearchPage>;
  // Threads each inbox tab lists for a search, by folder key ("inbox", "cat:people", …).
  searchTabCounts(search: string, unified: boolean): Promise<Record<string, number>>;
  sendDelayed(input: SendInput, delayMs: number): Promise<number>;
  // The feedback dialog sends only the keys it fills; the core's reader gives the rest their defaults.
  sendEmail(input: SendInput | (Pick<SendInput, "to" | "cc" | "subject" | "body"> & Partial<SendInput>)): Promise<null>;
  sendReaction(messageId: string, emoji: string): Promise<null>;
  senderThreadCount(email: string, inbox: boolean, threadId?: string | null): Promise<number>;
  sentTexts(): Promise<string[]>;
  setAccountColor(id: string, color: string): Promise<null>;
  setAccountName(id: string, name: string): Promise<null>;
  setAccountSigDefault(id: string, name: string): Promise<null>;
  setAccountUnified(id: string, on: boolean): Promise<null>;
  setAutostart(enabled: boolean): Promise<null>;
  setMailtoDefault(): Promise<null>;
  setThreadCategory(threadId: string, category: string, remember: boolean): Promise<null>;
  setThreadProject(threadId: string, projectId: number): Promise<null>;
  setTrayUnread(count?: number | null, label?: string | null): Promise<null>;
  setUiLang(lang: string): Promise<null>;
  snoozeThread(threadId: string, until: number, label: string): Promise<null>;
  spellCheck(words: string[]): Promise<SpellResult>;
  spellSetLangs(langs: string[]): Promise<null>;
  spellSuggest(word: string, lang: string): Promise<string[]>;
  storageInfo(): Promise<StorageInfo>;
  suggestProjects(): Promise<ProjectSuggestion[]>;
  summarizeThread(threadId: string, options?: SummarizeOptions): Promise<string | null>;
  switchAccount(id: string): Promise<null>;
  sync(): Promise<SyncResult>;
  syncOthers(): Promise<number>;
  systemInfo(): Promise<string>;
  takeMailto(): Promise<string[]>;
  testAi(): Promise<string>;
  testNotification(): Promise<null>;
  threadAction(threadId: string, action: string): Promise<string>;
  threadLabels(threadId: string, add: string[], remove: string[]): Promise<null>;
  threadLocal(threadId: string): Promise<MessageView[]>;
  threadProject(threadId: string): Promise<number | null>;
  threadsAction(threadIds: string[], action: string): Promise<string[]>;
  listThreads(ids: string[]): Promise<ThreadRow[]>;
  translateMessage(messageId: string, target: string): Promise<string>;
  unblockSender(email: string): Promise<string[]>;
  unsubscribe(messageId: string, how: string): Promise<null>;
  unsubscribeInfo(messageId: string): Promise<UnsubMethod | null>;
}
