import { usePromptQueue } from "./queue";
import { HostKeyPrompt } from "./HostKeyPrompt";
import { SecretsPrompt } from "./SecretsPrompt";

/** Shows the oldest waiting question; each prompt starts with fresh state. */
export function PromptHost() {
  const head = usePromptQueue((s) => s.queue[0]);
  const answer = usePromptQueue((s) => s.answer);
  if (!head) return null;
  if (head.kind === "hostKey") {
    return (
      <HostKeyPrompt
        key={head.id}
        question={head.question}
        onReply={(accept) => answer(head.id, { kind: "hostKey", accept })}
      />
    );
  }
  return (
    <SecretsPrompt key={head.id} question={head.question} onReply={(reply) => answer(head.id, { kind: "secrets", answer: reply })} />
  );
}
