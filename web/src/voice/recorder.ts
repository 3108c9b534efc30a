// One compressed file for the whole take from the microphone, with pause, resume and a recording-time
// clock that leaves pauses out.

/** A running take's audio: the bytes asked for and how many chunks the recorder holds now. */
export interface LiveAudio {
  blob: Blob;
  chunks: number;
}

export const RECORDER_TYPES = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/mp4"];

export interface RecorderPlatform {
  MediaRecorder?: typeof MediaRecorder;
  getUserMedia?: (c: MediaStreamConstraints) => Promise<MediaStream>;
  now: () => number;
}

function defaultPlatform(): RecorderPlatform {
  const md = typeof navigator !== "undefined" ? navigator.mediaDevices : undefined;
  return {
    MediaRecorder: typeof MediaRecorder === "undefined" ? undefined : MediaRecorder,
    getUserMedia: md?.getUserMedia ? (c) => md.getUserMedia(c) : undefined,
    now: Date.now,
  };
}

function startError(e: unknown): Error {
  if (e instanceof Error || (typeof e === "object" && e !== null && "name" in e)) {
    const err = e as { name?: string; message?: string };
    if (err.name === "NotAllowedError" || err.name === "PermissionDeniedError") return new Error("Microphone permission denied");
    if (err.name === "NotFoundError") return new Error("No microphone found");
    if (err.message === "No supported audio format found") return new Error(err.message);
    return new Error(`Failed to start audio recording: ${err.message ?? ""}`);
  }
  return new Error("Failed to start audio recording");
}

export class AudioRecorder {
  private recorder: MediaRecorder | null = null;
  private stream: MediaStream | null = null;
  private chunks: Blob[] = [];
  private recording = false;
  private paused = false;
  private startTime = 0;
  private pausedDuration = 0;
  private pauseStartTime = 0;
  private mimeType = "";
  onInterrupt: (() => void) | null = null;

  constructor(private readonly platform: RecorderPlatform = defaultPlatform()) {}

  isSupported(): boolean {
    return !!this.platform.MediaRecorder && !!this.platform.getUserMedia;
  }

  async start(): Promise<void> {
    if (!this.isSupported()) throw new Error("MediaRecorder API is not supported in this browser");
    if (this.recording) {
      console.warn("Audio recording already started");
      return;
    }
    const MR = this.platform.MediaRecorder!;
    try {
      this.stream = await this.platform.getUserMedia!({
        audio: { echoCancellation: true, noiseSuppression: true, sampleRate: 44_100 },
      });
      const type = RECORDER_TYPES.find((t) => MR.isTypeSupported(t));
      if (!type) throw new Error("No supported audio format found");
      const rec = new MR(this.stream, { mimeType: type, audioBitsPerSecond: 64_000 });
      this.mimeType = rec.mimeType || type;
      this.chunks = [];
      this.startTime = this.platform.now();
      this.pausedDuration = 0;
      this.paused = false;
      rec.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) this.chunks.push(e.data);
      };
      rec.onerror = () => this.onInterrupt?.();
      const track = this.stream.getAudioTracks()[0];
      track?.addEventListener("ended", () => this.onInterrupt?.());
      track?.addEventListener("mute", () => this.onInterrupt?.());
      this.recorder = rec;
      rec.start(1_000);
      this.recording = true;
    } catch (e) {
      this.release();
      throw startError(e);
    }
  }

  pause(): void {
    if (!this.recording || this.paused || this.recorder?.state !== "recording") return;
    this.recorder.pause();
    this.paused = true;
    this.pauseStartTime = this.platform.now();
  }

  resume(): boolean {
    if (!this.recording || !this.paused || !this.recorder) return false;
    if (this.recorder.state !== "paused") return false;
    const rec: MediaRecorder = this.recorder;
    rec.resume();
    this.pausedDuration += this.platform.now() - this.pauseStartTime;
    this.paused = false;
    return (rec.state as RecordingState) === "recording";
  }

  async stop(): Promise<Blob | undefined> {
    const rec = this.recorder;
    if (!this.recording || !rec) {
      console.warn("No active recording to stop");
      return undefined;
    }
    if (this.paused) {
      this.pausedDuration += this.platform.now() - this.pauseStartTime;
      this.paused = false;
    }
    const build = () => new Blob(this.chunks, { type: this.mimeType || "audio/webm" });
    let blob: Blob;
    if (rec.state === "inactive") blob = build();
    else {
      try {
        blob = await new Promise<Blob>((resolve) => {
          rec.onstop = () => resolve(build());
          rec.stop();
        });
      } catch {
        blob = build();
      }
    }
    this.release();
    this.recording = false;
    return blob;
  }

  cancel(): void {
    try {
      if (this.recorder && this.recorder.state !== "inactive") this.recorder.stop();
    } catch {
      // already ending
    }
    this.release();
    this.chunks = [];
    this.recording = false;
    this.paused = false;
  }

  /** The data chunks encoded so far from chunk `from` on, and how many there are (the running take's audio, kept while it grows). */
  snapshot(from = 0): LiveAudio {
    return { blob: new Blob(this.chunks.slice(from), { type: this.mimeType || "audio/webm" }), chunks: this.chunks.length };
  }

  chunkCount(): number {
    return this.chunks.length;
  }

  getMimeType(): string {
    return this.mimeType || "audio/webm";
  }

  isRecording(): boolean {
    return this.recording;
  }

  isPaused(): boolean {
    return this.paused;
  }

  getMediaStream(): MediaStream | null {
    return this.stream;
  }

  isTrackLive(): boolean {
    return this.stream?.getAudioTracks()[0]?.readyState === "live";
  }

  getDurationPrecise(): number {
    if (!this.recording || !this.startTime) return 0;
    const end = this.paused ? this.pauseStartTime : this.platform.now();
    return (end - this.startTime - this.pausedDuration) / 1_000;
  }

  getDuration(): number {
    return Math.floor(this.getDurationPrecise());
  }

  private release(): void {
    for (const t of this.stream?.getTracks() ?? []) t.stop();
    this.stream = null;
    this.recorder = null;
    if (!this.recording) this.startTime = 0;
  }
}
