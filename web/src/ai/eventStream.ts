// Streamed AI answers in the event-stream framing: blocks separated by a blank line, "event:" naming the
// event and "data:" lines carrying its payload.

export interface StreamEvent {
  event: string;
  data: string;
}

/** The complete events of the text received so far, and the unfinished tail to keep. */
export function parseEventStream(text: string): { events: StreamEvent[]; rest: string } {
  const pieces = text.split("\n\n");
  const rest = pieces.pop() ?? "";
  const events: StreamEvent[] = [];
  for (const piece of pieces) {
    let event = "message";
    const data: string[] = [];
    for (const line of piece.split("\n")) {
      if (line.startsWith("event:")) event = line.slice(6).trim();
      else if (line.startsWith("data:")) data.push(line.slice(5).trim());
    }
    if (data.length > 0) events.push({ event, data: data.join("\n") });
  }
  return { events, rest };
}

/** Feeds bytes in as they come (a character may be cut between chunks); answers the events completed. */
export function eventStreamDecoder(): (chunk: Uint8Array) => StreamEvent[] {
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  return (chunk) => {
    buffer += decoder.decode(chunk, { stream: true });
    const { events, rest } = parseEventStream(buffer);
    buffer = rest;
    return events;
  };
}

/**
 * Reads a streamed body to its end, handing each event to `onEvent` in order; `onEvent` answers true to stop
 * reading (the rest is cancelled).
 */
export async function readEventStream(body: ReadableStream<Uint8Array>, onEvent: (e: StreamEvent) => boolean | void): Promise<void> {
  const reader = body.getReader();
  const feed = eventStreamDecoder();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      for (const e of feed(value)) if (onEvent(e) === true) return;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}
