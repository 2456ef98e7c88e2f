// `unwrap`, which turns a failed command result into a thrown CommandError
// for the hooks.
import type { AppError, CommandResult } from "./bindings";

/** The error a failed command becomes: its message is the one pages show. */
export class CommandError extends Error {
  readonly error: AppError | string;

  constructor(error: AppError | string) {
    super(messageOf(error));
    this.name = "CommandError";
    this.error = error;
  }
}

// A command's AppError carries its sentence in `message`; a refusal of the
// shell itself (unknown command, bad argument) is a plain text, which then
// is the message, so a page never shows a blank error.
function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return "";
}

export function unwrap<T>(result: CommandResult<T>): T {
  if (result.status === "error") throw new CommandError(result.error);
  return result.data;
}
