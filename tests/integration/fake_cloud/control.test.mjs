// Drives fake_cloud_main as a browser test or a script would: over HTTP only, through its
// control routes, with nothing of the test framework inside the server's process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

const gmail = '/gmail/v1/users/me';
const bearer = { Authorization: 'Bearer test-token' };
let server;
let base;

before(async () => {
  server = spawn(process.env.FAKE_CLOUD_MAIN, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  base = await new Promise((resolve, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const line = seen.match(/^ready (\S+)\n/);
      if (line) resolve(line[1]);
    });
    server.on('exit', (code) => reject(new Error(`fake_cloud_main ended (${code})`)));
  });
});

after(() => server.kill('SIGTERM'));

beforeEach(() => control('POST', '/reset'));

async function control(method, path, body) {
  const res = await fetch(`${base}/control${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, json: await res.json() };
}

function api(path, init = {}) {
  return fetch(`${base}${gmail}${path}`, { ...init, headers: { ...bearer, ...init.headers } });
}

test('an .eml fixture seeded over control is served as a full message with its attachments', async () => {
  const eml = readFileSync(join(process.env.BRINDLET_FIXTURES_DIR, 'mime', 'mixed.eml'), 'utf8');
  const seeded = await control('POST', '/gmail/messages', { eml, id: 'm1', labels: ['INBOX', 'UNREAD'] });
  assert.equal(seeded.status, 200);
  assert.equal(seeded.json.threadId, 'm1');

  const message = await (await api('/messages/m1?format=full')).json();
  assert.deepEqual(message.labelIds, ['INBOX', 'UNREAD']);
  const subject = message.payload.headers.find((h) => h.name === 'Subject');
  assert.equal(subject.value, 'Re: Susitikimas');
  const pdf = message.payload.parts[1];
  assert.equal(pdf.filename, 'ataskaita-ąčę.pdf');
  const attachment = await (await api(`/messages/m1/attachments/${pdf.body.attachmentId}`)).json();
  assert.equal(Buffer.from(attachment.data, 'base64url').toString(), '%PDF-1.4 bytes');

  const fields = await control('POST', '/gmail/messages', { id: 'm2', subject: 'Sveiki', text: 'Tekstas' });
  assert.equal(fields.status, 200);
  const listed = await (await api('/messages?labelIds=INBOX')).json();
  assert.deepEqual(listed.messages.map((m) => m.id).sort(), ['m1', 'm2']);

  assert.equal((await control('POST', '/gmail/messages', { eml: 'x' })).status, 400);
});

test('a message seeded as Base64 keeps bytes that are not UTF-8', async () => {
  const eml = Buffer.concat([
    Buffer.from('Subject: s\r\nContent-Type: text/plain; charset=windows-1257\r\n\r\n'),
    Buffer.from([0xd0, 0x69, 0x61, 0x6e, 0x64, 0x69, 0x65, 0x6e]),
  ]);
  const seeded = await control('POST', '/gmail/messages', { eml_base64: eml.toString('base64'), id: 'b1' });
  assert.equal(seeded.status, 200);
  const message = await (await api('/messages/b1?format=full')).json();
  assert.deepEqual([...Buffer.from(message.payload.body.data, 'base64url')], [0xd0, 0x69, 0x61, 0x6e, 0x64, 0x69, 0x65, 0x6e]);
  assert.equal((await control('POST', '/gmail/messages', { eml_base64: '%%', id: 'b2' })).status, 400);
});

test('a scripted 429 answers once with its headers, then the share answers again', async () => {
  await control('POST', '/gmail/messages', { id: 'm1' });
  const scripted = await control('POST', '/script', {
    route: `GET ${gmail}/messages/{id}`,
    times: 1,
    id: 'm1',
    reply: { status: 429, json: { error: { code: 429, message: 'slow down' } }, headers: { 'Retry-After': '3' } },
  });
  assert.equal(scripted.status, 200);
  const limited = await api('/messages/m1');
  assert.equal(limited.status, 429);
  assert.equal(limited.headers.get('retry-after'), '3');
  assert.equal((await limited.json()).error.message, 'slow down');
  assert.equal((await api('/messages/m1')).status, 200);

  const { json } = await control('GET', `/requests?route=${encodeURIComponent(`GET ${gmail}/messages/{id}`)}`);
  assert.deepEqual(json.requests.map((r) => r.target), [`${gmail}/messages/m1`, `${gmail}/messages/m1`]);
  assert.equal(json.requests[0].headers.Authorization, 'Bearer test-token');
});

test('a held request waits until it is released', async () => {
  await control('POST', '/hold', { route: `GET ${gmail}/profile` });
  let answered = false;
  const pending = api('/profile').then((res) => {
    answered = true;
    return res;
  });
  const waited = await control('POST', '/wait', { held: 1 });
  assert.equal(waited.status, 200);
  assert.equal(waited.json.held, 1);
  assert.equal(answered, false);

  await control('POST', '/release');
  const res = await pending;
  assert.equal(res.status, 200);
  assert.equal((await res.json()).emailAddress, 'ona@x.lt');
});

test('a share reset forgets its messages and scripts; labels and history come over control', async () => {
  await control('POST', '/gmail/labels', { id: 'Label_1', name: 'Projektai', type: 'user' });
  await control('POST', '/gmail/messages', { id: 'm1' });
  const changed = await control('POST', '/gmail/messages/m1/labels', { add: ['Label_1'], remove: ['INBOX'] });
  assert.equal(changed.status, 200);
  const history = await (await api('/history?startHistoryId=1000')).json();
  assert.deepEqual(history.history.map((h) => Object.keys(h).find((k) => k !== 'id' && k !== 'messages')),
    ['messagesAdded', 'labelsAdded', 'labelsRemoved']);
  await control('POST', '/script', { route: `GET ${gmail}/labels`, times: -1, reply: { status: 500 } });

  assert.equal((await control('POST', '/gmail/reset')).status, 200);
  assert.equal((await api('/messages/m1')).status, 404);
  const labels = await (await api('/labels')).json();
  assert.equal(labels.labels.some((l) => l.id === 'Label_1'), false);
  assert.equal((await control('GET', '/nowhere')).status, 404);
});

test('the calendar share over control: seeded events, Meet links, refused query values, scripts', async () => {
  const events = '/calendar/v3/calendars/primary/events';
  const cal = (path, init = {}) =>
    fetch(`${base}${events}${path}`, {
      ...init,
      headers: { ...bearer, 'Content-Type': 'application/json', ...init.headers },
    });
  const seeded = await control('POST', '/calendar/events', { event: { iCalUID: 'u1', summary: 'Seeded' } });
  assert.equal(seeded.status, 200);
  const byUid = await (await cal('?iCalUID=u1&showDeleted=false&maxResults=5')).json();
  assert.deepEqual(byUid.items.map((e) => e.summary), ['Seeded']);

  const body = JSON.stringify({ summary: 'Meet', conferenceData: { createRequest: { requestId: 'bq1' } } });
  const withMeet = await (await cal('?sendUpdates=none&conferenceDataVersion=1', { method: 'POST', body })).json();
  assert.match(withMeet.hangoutLink, /^https:\/\/meet\.google\.com\//);
  const without = await (await cal('?sendUpdates=all&conferenceDataVersion=0', { method: 'POST', body })).json();
  assert.equal(without.hangoutLink, undefined);
  assert.equal((await cal('?sendUpdates=everyone', { method: 'POST', body })).status, 400);
  assert.equal((await cal('?conferenceDataVersion=2', { method: 'POST', body })).status, 400);
  assert.equal((await cal(`/${seeded.json.id}?sendUpdates=some`, { method: 'DELETE' })).status, 400);

  await control('POST', '/script', {
    route: `PATCH ${events}/{id}`,
    times: 1,
    reply: { status: 403, json: { error: { message: 'Forbidden', errors: [{ reason: 'forbiddenForNonOrganizer' }] } } },
  });
  const refused = await cal(`/${seeded.json.id}?sendUpdates=all`, { method: 'PATCH', body: '{"colorId":"3"}' });
  assert.equal(refused.status, 403);
  const patched = await (await cal(`/${seeded.json.id}?sendUpdates=all`, { method: 'PATCH', body: '{"colorId":"3"}' })).json();
  assert.equal(patched.colorId, '3');
  const { json } = await control('GET', `/requests?route=${encodeURIComponent(`PATCH ${events}/{id}`)}`);
  assert.equal(json.requests.length, 2);
});
