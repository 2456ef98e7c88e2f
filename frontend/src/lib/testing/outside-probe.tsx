// A probe for the browser tests, run in a page opened without the bridge,
// as in a plain browser: the real Providers around one component reading
// the setup flag and the environment through their hooks and saving
// settings, and every command binding and event accessor called once.
// What each gave is kept on window.__outsideProbe.
import { useEffect } from "react";
import { commands, events } from "../bindings";
import { getArticleHtml, runExportImages, runExportPdf } from "../direct";
import { sampleEnvironment } from "../environment";
import { useSaveSettings } from "../mutations";
import { useEnvironment, useSetupComplete } from "../queries";
import { mountInProviders } from "./mount";

const probe = {
  setupComplete: undefined as boolean | undefined,
  environment: undefined as unknown,
  sample: sampleEnvironment,
  settingsSaved: false,
  // Name -> the message it threw, or "answered".
  calls: {} as Record<string, string>,
};

async function outcome(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
    return "answered";
  } catch (error) {
    return error instanceof Error ? error.message : `rejected with ${JSON.stringify(error)}`;
  }
}

async function callEverything(): Promise<void> {
  const bound = commands as unknown as Record<string, () => Promise<unknown>>;
  for (const name of Object.keys(bound)) probe.calls[name] = await outcome(() => bound[name]());
  for (const [name, accessor] of Object.entries(events)) {
    probe.calls[`events.${name}.listen`] = await outcome(() => accessor.listen(() => undefined));
    probe.calls[`events.${name}.emit`] = await outcome(() => accessor.emit(undefined as never));
  }
  probe.calls.getArticleHtml = await outcome(() => getArticleHtml("j1"));
  probe.calls.runExportImages = await outcome(() => runExportImages("j1"));
  probe.calls.runExportPdf = await outcome(() => runExportPdf("j1"));
}

function Watch() {
  const setup = useSetupComplete();
  const environment = useEnvironment();
  const save = useSaveSettings();
  probe.setupComplete = setup.data;
  probe.environment = environment.data;
  useEffect(() => {
    void save.mutateAsync({ ai_mode: "cloud", setup_complete: true }).then(() => (probe.settingsSaved = true));
  }, []); // once, as a page saving on mount would
  return null;
}

export async function mountOutsideProbe(): Promise<void> {
  await callEverything();
  mountInProviders(<Watch />);
}

Object.assign(window, { __outsideProbe: probe, __mountOutsideProbe: mountOutsideProbe });
