// A small Sparkplug B host application for the bridge's end-to-end test, written with the npm
// registry's mqtt and sparkplug-payload packages, independent of the bridge's own encoder.
//   node sparkplug_host.js BROKER_URL GROUP EDGE_NODE LOG_FILE [HOST_ID]
// It decodes every spBv1.0 message of the edge node and writes one JSON line per message to
// LOG_FILE: {"type", "device", "seq", "metrics": [{"name", "alias", "type", "value",
// "properties"}], "received"}; data metrics known by alias alone get the name their birth gave
// ("received": when the message came, in ms since 1970). It checks
// what Sparkplug B 3.0 requires of the sequence and writes {"error": ...} lines otherwise:
// NBIRTH with seq 0, every later message of the node with the next seq (mod 256), an NDEATH
// with the bdSeq of the NBIRTH before it, DDATA only for aliases a DBIRTH declared.
// Commands come on standard input, one JSON object per line:
//   {"cmd": "rebirth"}                                   NCMD Node Control/Rebirth
//   {"cmd": "dcmd", "device": D, "metrics": [{name|alias, type, value}]}   DCMD
//   {"cmd": "state", "online": true|false}               spBv1.0/STATE/HOST_ID, retained
// and "ready" is written to the log once the subscription is made.
'use strict';

const fs = require('fs');
const readline = require('readline');
const mqtt = require('mqtt');
const Long = require('long');
const sparkplug = require('sparkplug-payload').get('spBv1.0');

const [url, group, edge, logFile, hostId] = process.argv.slice(2);
const log = fs.openSync(logFile, 'a');
const write = (object) => fs.writeSync(log, JSON.stringify(object) + '\n');

// Longs of the decoder as plain numbers.
const plain = (value) =>
    value !== null && typeof value === 'object' && 'low' in value && 'high' in value
        ? Long.fromBits(value.low, value.high, value.unsigned).toNumber()
        : value;

let expectedSeq = null;  // the seq the next node message must carry; null before NBIRTH
let bdSeq = null;        // of the last NBIRTH
const names = new Map();  // alias -> name, from the births

const client = mqtt.connect(url, { clientId: 'sparkplug-test-host-' + process.pid, clean: true });
client.on('connect', () => {
    client.subscribe(`spBv1.0/${group}/#`, { qos: 1 }, () => write({ ready: true }));
});
client.on('error', (error) => write({ error: 'mqtt: ' + error.message }));

client.on('message', (topic, buffer) => {
    const parts = topic.split('/');
    const type = parts[2], node = parts[3], device = parts[4] || null;
    if (node !== edge || type === 'NCMD' || type === 'DCMD') return;
    let payload;
    try {
        payload = sparkplug.decodePayload(buffer);
    } catch (error) {
        write({ error: `${topic}: no Sparkplug B payload (${error.message})` });
        return;
    }
    const seq = payload.seq === undefined ? null : plain(payload.seq);
    const metrics = (payload.metrics || []).map((m) => {
        const alias = m.alias === undefined ? null : plain(m.alias);
        const properties = {};
        for (const [key, property] of Object.entries(m.properties || {}))
            properties[key] = plain(property.value);
        return {
            name: m.name !== undefined ? m.name : names.get(alias),
            byAlias: m.name === undefined,
            alias,
            type: m.type,
            value: plain(m.value),
            timestamp: m.timestamp === undefined ? null : plain(m.timestamp),
            properties,
        };
    });
    // When it arrived, in ms since 1970 with the fraction (for the bridge's benchmark).
    const line = { type, device, seq, metrics, received: performance.timeOrigin + performance.now() };
    if (type === 'NDEATH') {
        const b = metrics.find((m) => m.name === 'bdSeq');
        line.bdSeq = b ? b.value : null;
        if (bdSeq !== null && line.bdSeq !== bdSeq)
            write({ error: `NDEATH bdSeq ${line.bdSeq}, the NBIRTH had ${bdSeq}` });
        expectedSeq = null;
    } else if (type === 'NBIRTH') {
        const b = metrics.find((m) => m.name === 'bdSeq');
        bdSeq = b ? b.value : null;
        if (seq !== 0) write({ error: `NBIRTH with seq ${seq}` });
        expectedSeq = 1;
        names.clear();
    } else if (type !== 'STATE') {
        if (expectedSeq === null) write({ error: `${type} before any NBIRTH` });
        else if (seq !== expectedSeq) write({ error: `${type} seq ${seq}, expected ${expectedSeq}` });
        expectedSeq = ((seq === null ? 0 : seq) + 1) % 256;
    }
    if (type === 'DBIRTH')
        for (const m of metrics) if (m.alias !== null) names.set(m.alias, m.name);
    if (type === 'DDATA')
        for (const m of metrics)
            if (m.byAlias && !names.has(m.alias)) write({ error: `DDATA alias ${m.alias} never born` });
    write(line);
});

readline.createInterface({ input: process.stdin }).on('line', (text) => {
    let command;
    try {
        command = JSON.parse(text);
    } catch {
        return;
    }
    const now = Date.now();
    if (command.cmd === 'rebirth') {
        client.publish(`spBv1.0/${group}/NCMD/${edge}`, sparkplug.encodePayload({
            timestamp: now,
            metrics: [{ name: 'Node Control/Rebirth', type: 'Boolean', value: true }],
        }), { qos: 0 });
    } else if (command.cmd === 'dcmd') {
        client.publish(`spBv1.0/${group}/DCMD/${edge}/${command.device}`,
            sparkplug.encodePayload({ timestamp: now, metrics: command.metrics }), { qos: 0 });
    } else if (command.cmd === 'state') {
        client.publish(`spBv1.0/STATE/${hostId}`,
            JSON.stringify({ online: command.online, timestamp: now }), { qos: 1, retain: true });
    }
});
