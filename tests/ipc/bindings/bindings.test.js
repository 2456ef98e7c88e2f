// The generated bindings over the fake transport (both compiled beside this file).
const test = require('node:test');
const assert = require('node:assert/strict');
const transport = require('./transport.js');
const {commands, events} = require('./bindings.js');

function last() { return transport.invocations[transport.invocations.length - 1]; }

test('a success resolves to the ok result with the data', async () => {
  transport.answerWith(async () => [{id: 'j1'}]);
  assert.deepEqual(await commands.listJobs(), {status: 'ok', data: [{id: 'j1'}]});
  assert.equal(last().command, 'list_jobs');
  assert.deepEqual(last().args, [], 'invoked without an argument object');
});

test('a rejection with a value resolves to the error result', async () => {
  for (const value
           of [{kind: 'not_found', message: 'job j not found'}, 'command get_jobs not found']) {
    transport.answerWith(async () => {
      throw value;
    });
    assert.deepEqual(await commands.getJob('j'), {status: 'error', error: value});
  }
});

test('a script exception is thrown again', async () => {
  const broken = new TypeError('bridge missing');
  transport.answerWith(async () => {
    throw broken;
  });
  await assert.rejects(commands.getJob('j'), (e) => e === broken);
});

test('appInfo resolves to the value itself', async () => {
  const info = {name: 'Quillory', version: '0.9.13', os: 'linux', arch: 'x86_64'};
  transport.answerWith(async () => info);
  assert.deepEqual(await commands.appInfo(), info);
  assert.equal(last().command, 'app_info');
});

test('arguments travel under their camelCase keys', async () => {
  transport.answerWith(async () => null);
  const input = {source: 'https://v.example/1', options: {}};
  await commands.createJob(input);
  assert.deepEqual(last(), {command: 'create_job', args: [{input}]});
  await commands.schedulePost('j', 't', 1700000000);
  assert.deepEqual(last(), {
    command: 'schedule_post',
    args: [{jobId: 'j', targetId: 't', runAt: 1700000000}],
  });
  assert.equal(typeof last().args[0].runAt, 'number');
  await commands.saveArticle('a', '{}', null);
  assert.deepEqual(last().args, [{id: 'a', docJson: '{}', reason: null}]);
  assert.deepEqual(await commands.deleteJob('j'), {status: 'ok', data: null});
});

test('events: listen hears until stopped, once hears one, a window has its own', async () => {
  const heard = [];
  const stop = await events.jobProgress.listen((e) => heard.push(['listen', e.payload.progress]));
  await events.jobProgress.once((e) => heard.push(['once', e.payload.progress]));
  await events.jobProgress.emit({job_id: 'j', stage: 'write', progress: 0.25, message: null});
  await events.jobProgress.emit({job_id: 'j', stage: 'write', progress: 0.5, message: null});
  stop();
  await events.jobProgress.emit({job_id: 'j', stage: 'write', progress: 0.75, message: null});
  await events.jobProgress({label: 'other'})
      .emit({job_id: 'j', stage: 'write', progress: 1, message: null});
  assert.deepEqual(heard, [['listen', 0.25], ['once', 0.25], ['listen', 0.5]]);
});
