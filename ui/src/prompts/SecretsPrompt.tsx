import { useState } from "react";
import type { SecretAnswer, SecretsRequest } from "../api";
import { Button, CheckboxField, Dialog, Field, PasswordInput, TextInput } from "../kit";
import { texts } from "../text";
import { fieldLabel } from "./label";

export function SecretsPrompt({ question, onReply }: { question: SecretsRequest; onReply: (answer: SecretAnswer | null) => void }) {
  const [answers, setAnswers] = useState(() => question.fields.map(() => ""));
  const [save, setSave] = useState(false);
  const cancel = () => onReply(null);
  const submit = () => onReply({ answers, save: question.canSave && save });
  const setAnswer = (index: number, value: string) => setAnswers((a) => a.map((old, i) => (i === index ? value : old)));
  return (
    <Dialog
      size="sm"
      title={texts.prompts.passwordTitle(question.host)}
      onClose={cancel}
      onSubmit={submit}
      footer={
        <>
          <Button onClick={cancel}>{texts.common.cancel}</Button>
          <Button type="submit" variant="primary">
            {texts.prompts.signIn}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        {question.retry && (
          <p role="alert" className="text-critical-ink">
            {texts.prompts.wrong}
          </p>
        )}
        {question.instructions !== "" && (
          <p className="selectable whitespace-pre-wrap break-words text-ink-muted">{question.instructions}</p>
        )}
        {question.fields.map((field, index) => {
          const Input = field.echo ? TextInput : PasswordInput;
          return (
            <Field key={index} label={fieldLabel(field.label)} id={`answer-${index}`}>
              <Input
                id={`answer-${index}`}
                data-autofocus={index === 0 ? "" : undefined}
                value={answers[index]}
                onChange={(e) => setAnswer(index, e.target.value)}
              />
            </Field>
          );
        })}
        {question.canSave && <CheckboxField checked={save} onChange={setSave} label={texts.prompts.save} />}
      </div>
    </Dialog>
  );
}
