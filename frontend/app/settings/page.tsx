"use client";
import { UpdateBanner } from "@/components/update/UpdateBanner";
import { UpdateCard } from "@/components/update/UpdateCard";
import { useUpdateSchedule } from "@/lib/updater";

// Until the frame exists, this page holds the update banner and the timed
// checks; the Settings page places the update card in its updates section.
export default function SettingsPage() {
  useUpdateSchedule();
  return (
    <main className="qy-page" data-page="settings">
      <UpdateBanner />
      <section data-section="updates" style={{ padding: 24, maxWidth: 640 }}>
        <UpdateCard />
      </section>
    </main>
  );
}
