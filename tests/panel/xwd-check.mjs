// Reads the framebuffer file Xvfb keeps (-fbdir, XWD format, 32 bits per pixel), writes the region of
// the panel as a PNG for people to look at, and checks that the real web view painted the panel there:
// the default skin's background fills most of it and its signal colour and light text are present.
//
// Usage: node xwd-check.mjs <Xvfb_screen0> <x> <y> <width> <height> <output.png>
import { readFileSync, writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const [file, x0, y0, width, height, output] = process.argv.slice(2);
const [left, top, w, h] = [x0, y0, width, height].map(Number);
const data = readFileSync(file);
const header = (index) => data.readUInt32BE(index * 4);
const headerSize = header(0);
const [, , , depth, screenWidth, screenHeight] = Array.from({ length: 7 }, (_, i) => header(i));
const bitsPerPixel = header(11);
const bytesPerLine = header(12);
const colourCount = header(19);
if (bitsPerPixel !== 32) throw new Error(`the framebuffer has ${bitsPerPixel} bits per pixel, depth ${depth}`);
const pixels = headerSize + colourCount * 12;
const pixel = (x, y) => {
  const at = pixels + y * bytesPerLine + x * 4;
  // Little-endian 0x00RRGGBB words.
  return [data[at + 2], data[at + 1], data[at]];
};
if (left + w > screenWidth || top + h > screenHeight) throw new Error("the region is outside the screen");

// PNG of the region, for the record.
const raw = Buffer.alloc((w * 3 + 1) * h);
for (let y = 0; y < h; ++y) {
  raw[y * (w * 3 + 1)] = 0;
  for (let x = 0; x < w; ++x) {
    const [r, g, b] = pixel(left + x, top + y);
    raw.set([r, g, b], y * (w * 3 + 1) + 1 + x * 3);
  }
}
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, body) => {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  const typed = Buffer.concat([Buffer.from(type), body]);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc(typed));
  return Buffer.concat([length, typed, sum]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(w, 0);
ihdr.writeUInt32BE(h, 4);
ihdr.set([8, 2, 0, 0, 0], 8);
writeFileSync(output, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
  chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]));

// What the default skin paints: its background, its amber signal colour and its light text.
const near = ([r, g, b], [R, G, B], tolerance) => Math.abs(r - R) <= tolerance && Math.abs(g - G) <= tolerance && Math.abs(b - B) <= tolerance;
let background = 0;
let amber = 0;
let light = 0;
for (let y = 0; y < h; y += 2)
  for (let x = 0; x < w; x += 2) {
    const colour = pixel(left + x, top + y);
    if (near(colour, [0x12, 0x13, 0x16], 6) || near(colour, [0x1c, 0x1e, 0x23], 6) || near(colour, [0x1a, 0x1c, 0x20], 6)) ++background;
    if (near(colour, [0xff, 0x8a, 0x1f], 40)) ++amber;
    if (colour[0] > 200 && colour[1] > 200 && colour[2] > 200) ++light;
  }
const samples = Math.ceil(w / 2) * Math.ceil(h / 2);
const report = `background ${(100 * background / samples).toFixed(1)} %, amber ${amber}, light ${light}`;
if (background < samples * 0.4 || amber < 50 || light < 200) {
  console.error(`the window does not show the panel: ${report}`);
  process.exit(1);
}
console.log(`the panel is painted: ${report}`);
