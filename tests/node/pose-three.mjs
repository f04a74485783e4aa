// For the MD2 maker's tests: a .glb posed by three.js (GLTFLoader and AnimationMixer), every animation sampled
// from its first to its last key at the given keyframes a second, the last key included, as the maker samples it.
// Prints {"clips": [{"name", "frames": [[[x, y, z] per vertex of every mesh] per keyframe]}]} in glTF's axes.
import { readFile } from 'node:fs/promises';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

async function load(bytes) {
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
}

function posedVertices(scene) {
  scene.updateMatrixWorld(true);
  const out = [];
  const vertex = new THREE.Vector3();
  scene.traverse((object) => {
    if (!object.isMesh) {
      return;
    }
    const count = object.geometry.getAttribute('position').count;
    for (let i = 0; i < count; ++i) {
      object.getVertexPosition(i, vertex);
      vertex.applyMatrix4(object.matrixWorld);
      out.push([vertex.x, vertex.y, vertex.z]);
    }
  });
  return out;
}

const [path, fpsText] = process.argv.slice(2);
const fps = Number(fpsText || 10);
const bytes = new Uint8Array(await readFile(path));
const clips = [];
const first = await load(bytes);
if (first.animations.length === 0) {
  clips.push({ name: '', frames: [posedVertices(first.scene)] });
}
for (let c = 0; c < first.animations.length; ++c) {
  // A fresh copy for every clip, so each starts from the rest pose as the maker's runs do.
  const gltf = await load(bytes);
  const clip = gltf.animations[c];
  let start = Infinity;
  let end = -Infinity;
  for (const track of clip.tracks) {
    start = Math.min(start, track.times[0]);
    end = Math.max(end, track.times[track.times.length - 1]);
  }
  const times = [];
  const steps = Math.ceil((end - start) * fps - 1e-6);
  for (let k = 0; k < steps; ++k) {
    times.push(start + k / fps);
  }
  times.push(end);
  const mixer = new THREE.AnimationMixer(gltf.scene);
  const action = mixer.clipAction(clip);
  action.setLoop(THREE.LoopOnce, 1);
  action.clampWhenFinished = true;
  action.play();
  const frames = [];
  for (const time of times) {
    mixer.setTime(time);
    frames.push(posedVertices(gltf.scene));
  }
  clips.push({ name: clip.name, frames });
}
process.stdout.write(JSON.stringify({ clips }));
