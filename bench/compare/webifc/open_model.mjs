// Times web-ifc's OpenModel on one exchange file, for comparison with our own
// open. OpenModel tokenises the whole file and indexes every line by its
// express id; it builds no geometry, so this is web-ifc's "index only" open.
//
// Usage: node open_model.mjs FILE [SCHEMA]
// OpenModel accepts only IFC schema names in FILE_SCHEMA. With SCHEMA given
// (e.g. IFC4), the schema name in the header is replaced by it in memory
// before the clock starts, so the same data section is timed under a name
// web-ifc accepts.
// Output, one line each, so that run.sh can pick the figures up:
//   webifc_model <model id, -1 when OpenModel refused the file>
//   webifc_schema <schema name web-ifc settled on>
//   webifc_lines <lines indexed>
//   webifc_open_seconds <wall time of OpenModel alone>
// Exit status 0 when a model was opened, 1 otherwise, 2 usage.

import { readFileSync } from 'node:fs';
import { IfcAPI, LogLevel } from 'web-ifc';

const path = process.argv[2];
const schemaOverride = process.argv[3];
if (!path || process.argv.length > 4) {
    console.error('usage: node open_model.mjs FILE [SCHEMA]');
    process.exit(2);
}

// Only the first schema name is replaced; the header is short, so the
// search stops well before the data section.
function withSchema(bytes, name) {
    const head = Buffer.from(bytes.subarray(0, Math.min(bytes.length, 65536))).toString('latin1');
    const match = /FILE_SCHEMA\s*\(\s*\(\s*'([^']*)'/i.exec(head);
    if (!match) {
        console.error('no FILE_SCHEMA name in the header');
        process.exit(1);
    }
    const from = match.index + match[0].length - 1 - match[1].length;
    const to = from + match[1].length;
    return new Uint8Array(Buffer.concat([bytes.subarray(0, from), Buffer.from(name, 'latin1'), bytes.subarray(to)]));
}

let data = new Uint8Array(readFileSync(path));
if (schemaOverride) {
    data = withSchema(data, schemaOverride);
}
const api = new IfcAPI();
await api.Init();
// Left at its default, web-ifc logs every line it cannot place in its IFC
// schema; timing those writes would measure the terminal, not the reader.
if (!process.env.WEBIFC_VERBOSE) {
    api.SetLogLevel(LogLevel.LOG_LEVEL_OFF);
}

let model = -1;
let failure = '';
const start = process.hrtime.bigint();
try {
    model = api.OpenModel(data);
} catch (e) {
    failure = String(e && e.message ? e.message : e);
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;

let schema = '';
let lines = 0;
if (model >= 0 && api.IsModelOpen(model)) {
    schema = api.GetModelSchema(model);
    lines = api.GetAllLines(model).size();
} else if (model >= 0) {
    failure = failure || 'model not open after OpenModel';
}

console.log(`webifc_model ${model}`);
console.log(`webifc_schema ${schema}`);
console.log(`webifc_lines ${lines}`);
console.log(`webifc_open_seconds ${seconds.toFixed(3)}`);
if (failure) {
    console.log(`webifc_failure ${failure}`);
}
process.exit(model >= 0 && !failure ? 0 : 1);
