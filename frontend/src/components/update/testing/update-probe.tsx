// A probe for the browser tests: the update banner, the timed checks and the
// update card under the real Providers, as the frame and the Settings page
// will hold them.
import { useUpdateSchedule } from "../../../lib/updater";
import { mountInProviders } from "../../../lib/testing/mount";
import { UpdateBanner } from "../UpdateBanner";
import { UpdateCard } from "../UpdateCard";

function Frame() {
  useUpdateSchedule();
  return (
    <div style={{ display: "flex", flexDirection: "column" }}>
      <UpdateBanner />
      <section style={{ padding: 24, maxWidth: 640 }}>
        <UpdateCard />
      </section>
    </div>
  );
}

Object.assign(window, { __mountUpdateProbe: () => mountInProviders(<Frame />) });
