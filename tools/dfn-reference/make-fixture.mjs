// Makes the whole-sequence reference for the DeepFilterNet3 engine test: runs the three graphs over a
// short sequence with the ONNX reference runtime and writes inputs and outputs as raw little-endian
// float32 in this order:
//   feat_erb [1,1,S,32], feat_spec [1,2,S,96], lsnr [1,S,1], emb [1,S,512], m [1,1,S,32], coefs [1,S,96,10]
// Usage: node make-fixture.mjs MODELS_DIR OUT_FILE   (run by hand; not part of CI)
import * as ort from 'onnxruntime-node';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [modelsDir, outFile] = process.argv.slice(2);
const S = 12;

// A small seeded generator, so the fixture can be made again bit for bit.
let seed = 0x2545f491;
function rand() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
}

// Feature-like inputs: normalised ERB levels around zero with a slow sweep, and a unit-normalised
// complex spectrum.
const featErb = new Float32Array(S * 32);
for (let t = 0; t < S; t++) {
  for (let b = 0; b < 32; b++) {
    featErb[t * 32 + b] = 0.4 * Math.sin(0.7 * t + 0.3 * b) + 0.3 * (rand() - 0.5) - 0.1;
  }
}
const featSpec = new Float32Array(2 * S * 96);
for (let t = 0; t < S; t++) {
  for (let f = 0; f < 96; f++) {
    const phase = 2 * Math.PI * rand();
    const mag = 0.2 + 0.8 * rand();
    featSpec[0 * S * 96 + t * 96 + f] = mag * Math.cos(phase);
    featSpec[1 * S * 96 + t * 96 + f] = mag * Math.sin(phase);
  }
}

const dfn = join(modelsDir, 'deepfilternet3');
const opts = { executionProviders: ['cpu'], graphOptimizationLevel: 'disabled' };
const enc = await ort.InferenceSession.create(join(dfn, 'enc.onnx'), opts);
const erbDec = await ort.InferenceSession.create(join(dfn, 'erb_dec.onnx'), opts);
const dfDec = await ort.InferenceSession.create(join(dfn, 'df_dec.onnx'), opts);

const e = await enc.run({
  feat_erb: new ort.Tensor('float32', featErb, [1, 1, S, 32]),
  feat_spec: new ort.Tensor('float32', featSpec, [1, 2, S, 96]),
});
const m = await erbDec.run({ emb: e.emb, e3: e.e3, e2: e.e2, e1: e.e1, e0: e.e0 });
const c = await dfDec.run({ emb: e.emb, c0: e.c0 });

const parts = [featErb, featSpec, e.lsnr.data, e.emb.data, m.m.data, c.coefs.data];
const total = parts.reduce((n, p) => n + p.length, 0);
const all = new Float32Array(total);
let at = 0;
for (const p of parts) { all.set(p, at); at += p.length; }
writeFileSync(outFile, Buffer.from(all.buffer));
console.log(`wrote ${total} floats (S=${S}); lsnr ${Array.from(e.lsnr.data).map((v) => v.toFixed(2)).join(' ')}`);
