// Process-wide player registries by attachment name: the one playing player, a seek handler per
// mounted player and time listeners, so transcripts and marks elsewhere can drive a player.

type Pause = () => void;

let playing: { name: string; pause: Pause } | null = null;
const seekers = new Map<string, (seconds: number) => void>();
const players = new Map<string, (seconds: number) => void>();
const listeners = new Map<string, Set<(seconds: number) => void>>();

/** Called when a player starts: the one playing before it pauses. */
export function claimPlayback(name: string, pause: Pause): void {
  if (playing && playing.pause !== pause) playing.pause();
  playing = { name, pause };
}

export function releasePlayback(pause: Pause): void {
  if (playing?.pause === pause) playing = null;
}

export function registerSeeker(name: string, seek: (seconds: number) => void): () => void {
  seekers.set(name, seek);
  return () => {
    if (seekers.get(name) === seek) seekers.delete(name);
  };
}

/** Seeks the mounted player of that attachment; false when none is mounted. */
export function seekAudioByName(name: string, seconds: number): boolean {
  const seek = seekers.get(name);
  if (!seek) return false;
  seek(seconds);
  return true;
}

/** A mounted player's "play from here". */
export function registerPlayer(name: string, play: (seconds: number) => void): () => void {
  players.set(name, play);
  return () => {
    if (players.get(name) === play) players.delete(name);
  };
}

/** Plays the mounted player of that attachment from a time; false when none is mounted. */
export function playAudioByName(name: string, seconds: number): boolean {
  const play = players.get(name);
  if (!play) return false;
  play(seconds);
  return true;
}

/** Whether that attachment's player is the one playing. */
export function isAudioPlaying(name: string): boolean {
  return playing?.name === name;
}

export function subscribeAudioTime(name: string, fn: (seconds: number) => void): () => void {
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(fn);
  return () => {
    set!.delete(fn);
    if (set!.size === 0) listeners.delete(name);
  };
}

export function publishAudioTime(name: string, seconds: number): void {
  listeners.get(name)?.forEach((fn) => fn(seconds));
}
