"use client";
import { NewAnalysisPage } from "@/components/analysis/NewAnalysisPage";

export default function StartPage() {
  return <NewAnalysisPage />;
}
