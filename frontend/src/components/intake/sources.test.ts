import { describe, expect, it } from "vitest";
import { droppedLink, fileName, firstVideoPath } from "./sources";

describe("dropped files and links", () => {
  it("takes the first video file of a drop, in any letter case", () => {
    expect(firstVideoPath(["/a/notes.txt", "/a/Talk.MOV", "/a/b.mp4"])).toBe("/a/Talk.MOV");
    expect(firstVideoPath(["/a/notes.txt", "/a/mp4"])).toBeNull();
  });

  it.each([
    ["/home/me/talk.mp4", "talk.mp4"],
    ["C:\\Users\\me\\Videos\\talk.mp4", "talk.mp4"],
    ["talk.mp4", "talk.mp4"],
  ])("names %s after its last separator", (path, name) => expect(fileName(path)).toBe(name));

  it.each([
    ["the uri list first", "https://a.test/1", "https://b.test/2", "https://a.test/1"],
    ["plain text when the list is empty", "", "  https://b.test/2  ", "https://b.test/2"],
    ["the first line only", "", "HTTP://b.test/2\r\nhttps://c.test/3", "HTTP://b.test/2"],
    ["no link", "", "just words", null],
  ])("%s", (_, uris, plain, link) => expect(droppedLink(uris, plain)).toBe(link));
});
